KYBD:                        1        99         1         6         1         Y
kybd:                        1        99         1         6         1         Y
