* --tabs=4: a tab goes to the next stop of 4
indented.txt                 1       102         1        24         1         Y
indented.txt                 1       102         5        12         0         N
