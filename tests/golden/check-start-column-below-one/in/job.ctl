DATA1.TXT                    1         5        -3         3         0         Y
