* one
*two
*
