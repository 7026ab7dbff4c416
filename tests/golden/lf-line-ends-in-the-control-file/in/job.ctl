ONE.TXT                      1         9         1        10         0         Y
TWO.TXT                      1         9         1         3         0         Y
