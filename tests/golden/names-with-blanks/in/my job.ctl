my data.txt                  1         9         1         5         1         Y
