* COLWEAVE demo: a staff list woven from three files.
*   NAMES.TXT has two rows: surname (columns 1-12) and first name (13-22).
*   DEPTS.TXT starts after its heading and runs out early: its slice
*   is then blank, whatever the pad flag. PHONES.TXT stops after line 4:
*   pad N drops its place from the lines after that.
*name              |start    |end      |from col |to col   |blanks   |pad
NAMES.TXT                    1        99         1        12         1         Y
NAMES.TXT                    1        99        13        22         2         Y
DEPTS.TXT                    2        99         1        11         2         Y
PHONES.TXT                   1         4         1         8         0         N
