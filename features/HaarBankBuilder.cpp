/*
 * Keeps a caller's filter list and fid pool in step: Append records the filter's coming position
 * in a new fid, and AppendWithoutFid stamps that position as the filter's id.
 */
#include "features/HaarBankBuilder.h"

#include <cstdio>
#include <utility>

void DeleteHaarFilterList(std::vector<HaarFilter3D*>& filters)
{
    for (HaarFilter3D* f : filters)
        delete f;
    filters.clear();
}

HaarBankBuilder::HaarBankBuilder(std::vector<HaarFilter3D*>& filters, std::vector<PbtFid>& pool)
    : m_filters(filters), m_pool(pool)
{
    DeleteHaarFilterList(m_filters);
}

void HaarBankBuilder::Append(std::unique_ptr<HaarFilter3D> f, int mode)
{
    m_filters.reserve(m_filters.size() + 1);  // the filter and its fid go in together
    PbtFid fid;
    fid._kind = 'H';
    fid._index = static_cast<int32_t>(m_filters.size());
    fid._types[0] = mode;
    char name[PbtFid::kNameSize];
    std::snprintf(name, sizeof name,
                  "type: %i, front: %i, top: %i, left: %i, depth: %i, height: %i, width: %i",
                  int(f->type), int(f->front), int(f->top), int(f->left), int(f->depth),
                  int(f->height), int(f->width));
    fid.setName(name);
    // The slot reserved above keeps the later push_back from reallocating, so a fid is never left
    // without its filter.
    m_pool.push_back(fid);
    AppendWithoutFid(std::move(f));
}

void HaarBankBuilder::AppendWithoutFid(std::unique_ptr<HaarFilter3D> f)
{
    f->SetId(static_cast<int>(m_filters.size()));
    // If push_back throws, f still owns the filter and frees it, so ownership is released only
    // after the list holds it.
    m_filters.push_back(f.get());
    f.release();
}
