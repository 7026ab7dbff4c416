LF.TXT                       1         9         1        12         1         Y
FILEA.TXT                    1         9         1         3         0         Y
