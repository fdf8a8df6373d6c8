// Appends filters to a sample's Haar bank, numbering them by position, and the matching Haar
// fids to its feature pool.
#ifndef FEATURES_HAARBANKBUILDER_H
#define FEATURES_HAARBANKBUILDER_H

// Internal header: features_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_FEATURES_INTERNALS
#error "internal header of the features library: use its public headers instead"
#endif

#include <memory>
#include <vector>

#include "features/HaarFilter3D.h"
#include "pbt/PbtFid.h"

class HaarBankBuilder
{
public:
    // Deletes the filters already in the list and starts numbering from 0.
    HaarBankBuilder(std::vector<HaarFilter3D*>& filters, std::vector<PbtFid>& pool);

    // Takes f into the bank with id = its position and appends a fid 'H' of the given
    // normalisation mode naming that position. f is the bank's (or gone) however this ends, an
    // allocation failure included.
    void Append(std::unique_ptr<HaarFilter3D> f, int mode);
    // Takes f into the bank without a fid.
    void AppendWithoutFid(std::unique_ptr<HaarFilter3D> f);

private:
    std::vector<HaarFilter3D*>& m_filters;
    std::vector<PbtFid>& m_pool;
};

// Deletes every filter of the list and empties it.
void DeleteHaarFilterList(std::vector<HaarFilter3D*>& filters);

#endif
