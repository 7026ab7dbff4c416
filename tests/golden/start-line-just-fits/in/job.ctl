FILEA.TXT                    4         9         1         3         1         Y
FILEB.TXT                    1         9         1         3         0         Y
