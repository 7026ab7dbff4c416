NUMS.TXT                     1       250         1        60         0         Y
