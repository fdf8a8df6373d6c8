/*
 * Defines the process-wide switches with their initial values and puts them, with the random
 * generator, back to those values for tests.
 */
#include "pbt/PbtSwitches.h"

#include <cstring>

#include "Public/mcRandom.h"

int gb_adaboost_version = 1;
int gb_mtree_flag = 1;
int gb_classifier_version = 0;
int gb_num_minsamples_tobeactive = 50;
int gb_use_context_features = 1;
int gb_context_sulci = 0;
int gb_vesk_features = 0;
char gb_str_name_atlas[kPbtAtlasNameSize] = "";

void ResetProcessStateForTests()
{
    // These values must match the initializers above, or a reset test process starts differently
    // from a fresh one.
    gb_adaboost_version = 1;
    gb_mtree_flag = 1;
    gb_classifier_version = 0;
    gb_num_minsamples_tobeactive = 50;
    gb_use_context_features = 1;
    gb_context_sulci = 0;
    gb_vesk_features = 0;
    std::memset(gb_str_name_atlas, 0, sizeof gb_str_name_atlas);
    ResetRandomGeneratorForTests();
}
