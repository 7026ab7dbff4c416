* next line is empty

