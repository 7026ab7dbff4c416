FILEB.TXT                  100       200         1         3         0         Y
FILEA.TXT                    5         9         1         3         0         Y
