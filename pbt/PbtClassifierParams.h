// Base of the classifiers' training parameters: log path, verbosity and a description.
#ifndef PBT_PBTCLASSIFIERPARAMS_H
#define PBT_PBTCLASSIFIERPARAMS_H

// Training parameters shared by every classifier.
class PbtClassifierParams
{
public:
    static constexpr int kTextSize = 512;

    PbtClassifierParams();
    PbtClassifierParams(const PbtClassifierParams& other);
    PbtClassifierParams& operator=(const PbtClassifierParams& other);
    virtual ~PbtClassifierParams() = default;

    virtual const char* getDescription();

    // Bounded copy of a path into logFile (at most 511 characters kept).
    void setLogFile(const char* path);

    char logFile[kTextSize];  // training log the trainers append to; empty: none set
    bool verbose;             // one log line per boosting iteration
    char description[kTextSize];
};

#endif
