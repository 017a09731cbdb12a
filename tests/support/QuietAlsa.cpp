// Linked into the test and benchmark programs only: the sound library's own error messages
// are not printed. On a machine without a sound card every listing of the MIDI ports prints "ALSA
// lib ... open /dev/snd/seq failed" (nine lines per editor opening), which is no failure of any
// test and hides the lines that are. The plug-in leaves the library's reporting as it is.

#include <alsa/asoundlib.h>

namespace
{
void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

[[maybe_unused]] const int quietAlsa = snd_lib_error_set_handler (ignoreAlsaError);
} // namespace
