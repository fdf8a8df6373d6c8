/*
 * Implements the tree node base: it owns and deletes its node classifier and builds new node
 * classifiers by kind.
 */
#include "pbt/PbtTreeClassifier.h"

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtMEcoc.h"
#include "pbt/PbtMGentalBoost.h"
#include "pbt/PbtRealBoost.h"

PbtTreeClassifier::~PbtTreeClassifier()
{
    delete _classifier;
}

// The base keeps no path, so fixing one does nothing here.
void PbtTreeClassifier::fixPath(std::vector<int>&) {}

PbtClassifier* PbtTreeClassifier::CreateNodeClassifier(int kind)
{
    switch (kind) {
    case 0: return new PbtAdaBoost();
    case 1: return new PbtRealBoost();
    case 2: return new PbtMGentalBoost();
    case 3: return new PbtMEcoc();
    // Kinds outside 0 .. 3 give null, which the caller must check.
    default: return nullptr;
    }
}

PbtClassifier* PbtTreeClassifier::create2orMClassClassifier()
{
    return CreateNodeClassifier(_classifierKind);
}
