DATA1.TXT                    1         5         1         3        -2         Y
