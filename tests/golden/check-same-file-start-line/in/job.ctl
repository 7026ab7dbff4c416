FILEA.TXT                    1         5         1         2         0         Y
FILEA.TXT                    2         5         1         2         0         Y
