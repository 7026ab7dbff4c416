FILEB.TXT             &H2      3E0      1 5         &O20%    0.5         yes    
