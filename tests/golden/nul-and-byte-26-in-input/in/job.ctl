BIN.TXT                      1         9         1         8         0         Y
