both.txt                     1       100         1        40         1         Y
both.txt                     1       100         9        20         0         Y
