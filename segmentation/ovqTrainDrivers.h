// The training road of the segmentation program ("-r 1"): preparation of the training
// directory and the auto-context training drivers.
//
// A training directory (root) holds, per training volume i, "I%05i.3dm" and "I%05i_label.3dm";
// stage s of the cascade writes its folder "root/s" with "root/s/labels", the log, the model
// "root/s/clf" and the probability maps "I%05i_%d_prob.3dm" (also into root, where the next
// stage reads them as context).
#ifndef SEGMENTATION_OVQTRAINDRIVERS_H
#define SEGMENTATION_OVQTRAINDRIVERS_H

class EdgSampleSetParams;
class PbtClassTreeParams;
class SubjectFileRecord;

// The read-only pass of the training preparation, run before the training directory is made
// or locked: the number of structures and stages; the length of the training directory's
// name (the atlas path, a stage's log and the deepest working folder of its classifier tree
// formed from it must fit their buffers); the source directory (exists, can be read, is not
// the training directory nor a training directory given in its place); the training
// directory (a folder whose parent exists, writable, holding no training pairs, no stage folder
// above `stages`, no "_label.3dm" file the run would not rewrite and no FIFO, device, socket or
// folder where the run writes a file: CheckTrainingOutputsAreFiles); the pairs (at least one,
// at most 255, one template subject "0.", every label file present, names taken byte for
// byte: Sulci_Process::FindTrainingPairs); and for every volume of
// every pair: regular files (never a FIFO, a device or a folder), a readable header of one
// size, an image file as long as its header says, label values 0 .. 32767 and a template that
// holds a structure. Nothing is created or written. The pairs found and the subject files read
// are noted in `subjects`: the preparation reads those pairs and checks its own reads. False after a message; a
// header the reader cannot take ends the process in the reader, after its own message.
bool CheckTrainingPreparation(const char* source, const char* target, int structures, int stages,
                              SubjectFileRecord& subjects);

// Fills the existing directory `target` from the labelled volumes of `source` (training volumes,
// label volumes, atlas, known map, "label_mapping.txt", "setting.txt") through
// Sulci_Process::PrepareSubcorticalTrainingData, from the pairs noted in `subjects`, every
// subject file read checked against it (a file that changed since its first read fails it). False after a reported
// failure.
bool PrepareTrainingDirectory(const char* source, const char* target, int structures,
                              SubjectFileRecord& subjects);

// Trains (train true) or loads (false) one multi-class tree per auto-context stage 1..stages
// in "root/<stage>/clf" from the `volumes` prepared training volumes of root, with
// structures + 1 classes, and classifies the training volumes after each stage. Sets the
// process-wide switches of the training (adaboost version, atlas path, tree layout, feature
// pool, smallest active class, context features). False after a reported failure.
bool TrainClassifyAutoOVQ40Objects(const char* root, int volumes, int structures, int stages,
                                   bool train);

// One stage: the tree of "data/<stage>" trained (or loaded) and the probability maps of every
// volume written. e's folders must point to buffers that outlive the call. False, after a
// message, when a probability map a stage after the first reads as context is missing or of
// another size, or a file of the stage could not be written.
bool runAutoClassifier(EdgSampleSetParams& e, PbtClassTreeParams& p, bool load, int stage);

// A single tree trained into `dir` itself from its prepared volumes, then the volumes
// classified.
bool TrainClassifyOVQ40Objects(const char* dir, int volumes, int structures);
// The single stage of TrainClassifyOVQ40Objects in the output folder of p.
bool runTestMClass(EdgSampleSetParams& e, PbtClassTreeParams& p, bool load);

// The cascade of stages 1..stages loaded (never trained) with the deeper trees of the challenge
// data, and the volumes classified.
bool TrainClassifyAutoGrandChallengeObjects(const char* root, int volumes, int structures,
                                            int stages);

// Depth of the auto-context trees for a class count:
// max(2, ceil(L / ln 4)) + ceil(L / ln 2) with L = ln(classes) in single precision.
int AutoContextTreeDepth(int classes);

// Developer wrappers (no caller in the programs), defined in ovqTrainDeveloperDrivers.cpp.
// TrainAuto: the adaboost version set to 1, then 3 stages trained in root from 2 volumes of
// 11 structures. TestAuto: the 3 stages of root loaded and applied to 15 volumes of 56
// structures. False after a reported failure.
bool TrainAuto(const char* root);
bool TestAuto(const char* root);
// Every "*.label.img" Analyze volume of sourceDir with all voxels but 0, 6 and 59 set to 0,
// written as "targetDir/<name>.img" (name without folder and last extension). A folder that
// cannot be read, or a volume that cannot be read or written, is reported (the others are
// still done) and the result is false.
bool LoadLabelAndRewrite(const char* sourceDir, const char* targetDir);

#endif
