KYBD:                        1        99         1         6         1         Y
kybd:                        1        99         1         6         1         Y
KYBD:                        1        99         1         3         0         Y
