/* The shared plug-in is the whole ulkcore archive; this unit only gives the
   linker a source of its own for the target. */
