FILEA.TXT                    1         5         1         3         0         Y
FILEB.TXT                    7         9         1         3         0         Y
