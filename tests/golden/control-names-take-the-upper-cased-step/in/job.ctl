sub\x.txt                    1         9         1         9         0         Y
