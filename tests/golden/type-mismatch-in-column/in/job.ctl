FILEA.TXT                    1         5      1.5%         3         0         Y
