DATA\FILEA.TXT               1       100         1         5         2         Y
