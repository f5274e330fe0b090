// Fuzz target: the configuration profile, plain or XXTEA-encrypted XML, read at launch.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "app/CGameConfig.h"

VALDOR_FUZZ_TARGET(profile) {
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    CGameConfig* config = CGameConfig::getInstance();
    config->init(env.writeInput("profile.xml", data, size).c_str());
    config->GetString("update_url", "");
    // A profile may name any storage path; the other targets write inside the scratch one.
    config->AddString("storagePath", env.dir().c_str());
}
