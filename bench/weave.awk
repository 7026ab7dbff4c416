# The COLWEAVE job as a user would write it in awk, for plain control files:
# fixed columns, plain integer fields, a 512-column line image, blank fill,
# pad flags, rows that share a file, CR LF line ends.
#   mawk -v ctl=JOB.CTL -v out=OUT.TXT -f weave.awk
function lower(s) { return tolower(s) }
function next_line(f) {
  have[f] = ((getline nxt[f] < name[f]) > 0)
}
BEGIN {
  RS = "\r\n"
  blanks = sprintf("%2048s", "")
  n = 0
  while ((getline line < ctl) > 0) {
    if (substr(line, 1, 1) == "*") continue
    n++
    nm = substr(line, 1, 20); sub(/ +$/, "", nm)
    name[n] = lower(nm)
    start[n] = substr(line, 21, 10) + 0
    endl[n] = substr(line, 31, 10) + 0
    scol[n] = substr(line, 41, 10) + 0
    ecol[n] = substr(line, 51, 10) + 0
    nsp[n] = substr(line, 61, 10) + 0
    p = substr(line, 71, 10); gsub(/ /, "", p)
    pad[n] = (toupper(substr(p, 1, 1)) == "Y")
    src[n] = n
    for (d = 1; d < n; d++) if (substr(line, 1, 20) == key[d]) { src[n] = d; break }
    key[n] = substr(line, 1, 20)
    nread[n] = 0
  }
  for (i = 1; i <= n; i++) {
    if (src[i] != i) continue
    next_line(i)
    for (k = 1; k < start[i]; k++) { nread[i]++; next_line(i) }
  }
  do {
    o = ""; more = 0
    for (i = 1; i <= n; i++) {
      r = src[i]
      if (r == i) {
        if (have[i]) { nread[i]++; img[i] = substr(nxt[i], 1, 512); next_line(i) }
        else img[i] = ""
      } else img[i] = img[r]
      w = ecol[i] - scol[i] + 1
      if (nread[r] > endl[i]) {
        if (pad[i]) o = o substr(blanks, 1, w + nsp[i])
        continue
      }
      sl = 0
      if (scol[i] <= 512) { sl = 513 - scol[i]; if (w < sl) sl = w }
      piece = substr(img[i], scol[i], sl)
      o = o piece substr(blanks, 1, sl - length(piece) + nsp[i])
      if (have[r] && nread[r] < endl[i]) more = 1
    }
    printf "%s\r\n", o > out
  } while (more)
}
