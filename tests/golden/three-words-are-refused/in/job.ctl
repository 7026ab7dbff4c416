* worked example
FILEA.TXT                    1       100         1         5         2         Y
FILEB.TXT                    2         3         3         6         1         N
