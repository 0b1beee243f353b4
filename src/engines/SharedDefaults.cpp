#include "engines/SharedDefaults.h"

#include "platform/Locations.h"

platform::PreferenceStore& sharedDefaults() {
    if (platform::PreferenceStore* suite = platform::PreferenceStore::suite(
            QString::fromLatin1(platform::Locations::appGroupIdentifier)))
        return *suite;
    return platform::PreferenceStore::standard();
}
