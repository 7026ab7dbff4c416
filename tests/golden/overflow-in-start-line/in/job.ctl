* 40000 is too big
FILEA.TXT                40000         5         1         3         0         Y
