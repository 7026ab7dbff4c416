* --utf8: the columns are characters
words.txt                    1       105         1        60         1         Y
greek.txt                    1        40         3         6         2         Y
