// Process-wide switches of the learning framework and of the voxel samples.
//
// They are plain values set by the segmentation program's command line, its model loader and
// its training drivers; the learning framework and the samples only read them. A model file
// does not record the layout switches, so its reader must run with the values its writer had.
#ifndef PBT_PBTSWITCHES_H
#define PBT_PBTSWITCHES_H

// Length of the atlas path buffer, terminator included.
constexpr int kPbtAtlasNameSize = 500;

// Non-zero: the current AdaBoost record; 0: the version-0 record. Initially 1.
extern int gb_adaboost_version;
// Non-zero: multi-class tree nodes with any number of subtrees; 0: the older two-slot
// record (read only). Initially 1.
extern int gb_mtree_flag;
// Selects the record layout of the error-correcting output codes. Initially 0.
extern int gb_classifier_version;
// A class of a multi-class set is active when it has at least this many samples. Initially 50.
extern int gb_num_minsamples_tobeactive;
// Non-zero: the voxel samples add auto-context features to their pools. Initially 1.
extern int gb_use_context_features;
// 1: the context features take their sulcus form. Initially 0.
extern int gb_context_sulci;
// Feature-pool switch of the structure sample (0, 1 or other). Initially 0.
extern int gb_vesk_features;
// Path of the atlas volume an atlas feature reads when its sample holds no atlas; initially
// empty. Always zero-terminated within its size.
extern char gb_str_name_atlas[kPbtAtlasNameSize];

// Tests only: puts every switch above back to its initial value and the process-wide random
// generator back to its start. Production code never calls it.
void ResetProcessStateForTests();

#endif
