data.txt                     1         9         1         3         1         Y
DATA.TXT                     2         9         1         3         0         Y
