// A boot script that fails: the player must exit non-zero.
var ready = true;
notDefinedAnywhere();
