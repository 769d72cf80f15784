// A syntax error: the player must exit non-zero.
var broken = ;
