LONG.TXT                     1         2       600       604         2         Y
LONG.TXT                     1         2       510       520         1         N
FILEA.TXT                    1         9         1         1         0         N
