FILEB.TXT                    2         3         1         2         1         N
FILEA.TXT                    1         9         1         4         1         Y
FILEB.TXT                    2         9         5         9         2         Y
FILEB.TXT                    2         2         8        12         0         Y
