// The one symbol Quirn.clap exports: the CLAP entry, serving Quirn's processor.

#include "clap/ClapAdapter.h"

#include <juce_audio_processors/juce_audio_processors.h>   // declares createPluginFilter()

// A data object with C linkage, as hosts look it up with dlsym("clap_entry").
extern "C" __attribute__ ((visibility ("default")))
const clapabi::PluginEntry clap_entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(),
                                                              [] { return createPluginFilter(); });
