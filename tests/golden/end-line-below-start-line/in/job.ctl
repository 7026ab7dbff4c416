FILEB.TXT                    3         2         1         4         1         Y
FILEA.TXT                    1         9         1         2         0         Y
FILEB.TXT                    3         1         1         4         1         N
