plain.txt                    1       101         1        30         0         Y
