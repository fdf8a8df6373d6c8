#include "segmentation/ovqBrainSetting.h"

#include <cstdlib>
#include <cstring>

#include "pbt/PbtSwitches.h"
#include "segmentation/ovqBuildVariant.h"
#include "segmentation/ovqNames.h"

char _str_name_gen[kGenNameSize] = "";

OVQ_BrainSetting& OVQ_BrainSetting::operator=(const OVQ_BrainSetting& other)
{
    if (this == &other)
        return *this;
    p = other.p;
    r = other.r;
    single = other.single;
    masks = other.masks;
    n = other.n;
    source = other.source;
    target = other.target;
    models = other.models;
    t = other.t;
    s = other.s;
    m_refused = other.m_refused;
    return *this;
}

void OVQ_BrainSetting::Check_Path(char* path)
{
    const size_t length = std::strlen(path);
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\'))
        path[length - 1] = '\0';
}

void OVQ_BrainSetting::TakePositional(char* arg)
{
    Check_Path(arg);
    McString& slot = source.Length() == 0 ? source : target;
    slot = arg;
    ReplaceSlashCharacter(slot.String());
}

void OVQ_BrainSetting::TakeOption(char letter, char* value, bool& atlas)
{
    switch (letter) {
    case 'p': p = static_cast<unsigned char>(std::atoi(value)); break;
    case 'r': r = static_cast<unsigned char>(std::atoi(value)); break;
    case 'n': n = std::atoi(value); break;
    case 't': t = std::atoi(value); break;
    case 's': s = static_cast<float>(std::atof(value)); break;
    case 'm':
        Check_Path(value);
        models = value;
        break;
    case 'a':
        if (!CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, value, "-a"))
            m_refused = true;
        atlas = true;
        break;
    case 'g':
        if (build_variant::kTakesGenName &&
            !CopyName(_str_name_gen, sizeof _str_name_gen, value, "-g"))
            m_refused = true;
        break;
    default: break;  // the value is consumed and ignored
    }
}

bool OVQ_BrainSetting::Read(int argc, char** argv)
{
    bool atlas = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] != '-') {
            TakePositional(arg);
            continue;
        }
        if (arg[1] == '\0')
            continue;  // a lone "-" consumes nothing
        // Every option takes the next argument as its value, present or not.
        ++i;
        if (i < argc)
            TakeOption(arg[1], argv[i], atlas);
    }
    return atlas;
}
