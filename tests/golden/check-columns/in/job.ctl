DATA1.TXT                    1         5         5         3         0         Y
