NUMS.TXT                     1       200         1         8         0         Y
