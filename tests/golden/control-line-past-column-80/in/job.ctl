FILEA.TXT                    1         9         1         3         0         YIGNORED BEYOND COLUMN 80IGNORED BEYOND COLUMN 80IGNORED BEYOND COLUMN 80
