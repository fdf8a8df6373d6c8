// Doubly linked list of values with one built-in iteration cursor, and the pixel set held
// as two parallel lists of row and column indices.
#ifndef PUBLIC_LINKLIST_H
#define PUBLIC_LINKLIST_H

#include <new>

#include "Public/Allocation.h"

// One node of a LinkList: links and a value held by copy.
template <class T>
class ListNode
{
public:
    ListNode() = default;
    ~ListNode()
    {
        next = nullptr;
        prev = nullptr;
    }
    T Get() const { return value; }
    void Set(const T& v) { value = v; }

    ListNode<T>* next = nullptr;
    ListNode<T>* prev = nullptr;
    T value;
};

// Doubly linked list that owns its nodes; GetFirst/GetLast/GetNext walk one cursor.
template <class T>
class LinkList
{
public:
    LinkList() = default;
    LinkList(const LinkList<T>& o) { *this = o; }
    ~LinkList() { Empty(); }

    void Empty()
    {
        ListNode<T>* node = m_head;
        while (node != nullptr) {
            ListNode<T>* following = node->next;
            delete node;
            node = following;
        }
        m_head = m_cursor = m_tail = nullptr;
        m_count = 0;
    }

    void Insert(const T& v)
    {
        ListNode<T>* node = NewNode(v);
        node->prev = m_tail;
        if (m_tail != nullptr)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    void InsertToHead(const T& v)
    {
        ListNode<T>* node = NewNode(v);
        node->next = m_head;
        if (m_head != nullptr)
            m_head->prev = node;
        else
            m_tail = node;
        m_head = node;
        ++m_count;
    }

    bool DeleteTheFirst()
    {
        if (m_head == nullptr)
            return false;
        Unlink(m_head);
        return true;
    }

    bool DeleteTheLast()
    {
        if (m_tail == nullptr)
            return false;
        Unlink(m_tail);
        return true;
    }

    bool GetFirst(T& out)
    {
        m_cursor = m_head;
        return ReadCursor(out);
    }

    bool GetNext(T& out)
    {
        if (m_cursor == nullptr)
            return false;
        m_cursor = m_cursor->next;
        return ReadCursor(out);
    }

    bool GetLast(T& out)
    {
        m_cursor = m_tail;
        return ReadCursor(out);
    }

    T* GetFirstPos()
    {
        m_cursor = m_head;
        return m_cursor != nullptr ? &m_cursor->value : nullptr;
    }

    T* GetNextPos()
    {
        if (m_cursor == nullptr)
            return nullptr;
        m_cursor = m_cursor->next;
        return m_cursor != nullptr ? &m_cursor->value : nullptr;
    }

    int Num() const { return m_count; }

    // Copies o's values in order; o's cursor is not moved.
    LinkList<T>& operator=(const LinkList<T>& o)
    {
        if (this == &o)
            return *this;
        Empty();
        for (const ListNode<T>* node = o.m_head; node != nullptr; node = node->next)
            Insert(node->value);
        return *this;
    }

    // First node from the head holding v; the cursor is left on it (null when none).
    ListNode<T>* Find(const T& v)
    {
        T value;
        for (bool more = GetFirst(value); more; more = GetNext(value))
            if (value == v)
                return m_cursor;
        return nullptr;
    }

    bool Delete(const T& v)
    {
        ListNode<T>* node = Find(v);
        if (node == nullptr)
            return false;
        Unlink(node);
        return true;
    }

    // Links a node holding v in front of the first node holding before.
    bool InsertInfront(const T& v, T& before)
    {
        ListNode<T>* at = Find(before);
        if (at == nullptr)
            return false;
        ListNode<T>* node = NewNode(v);
        node->next = at;
        node->prev = at->prev;
        if (at->prev != nullptr)
            at->prev->next = node;
        else
            m_head = node;
        at->prev = node;
        ++m_count;
        return true;
    }

private:
    static ListNode<T>* NewNode(const T& v)
    {
        ListNode<T>* node = allocation::NewObject<ListNode<T>>();
        node->value = v;
        return node;
    }

    bool ReadCursor(T& out) const
    {
        if (m_cursor == nullptr)
            return false;
        out = m_cursor->value;
        return true;
    }

    // Removes and deletes a node; a cursor on it is cleared rather than left dangling.
    void Unlink(ListNode<T>* node)
    {
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            m_tail = node->prev;
        if (m_cursor == node)
            m_cursor = nullptr;
        delete node;
        --m_count;
    }

    ListNode<T>* m_head = nullptr;
    ListNode<T>* m_cursor = nullptr;
    ListNode<T>* m_tail = nullptr;
    int m_count = 0;
};

// Ordered pixel positions kept as parallel row and column lists.
class MCMC_PixelSet
{
public:
    void Empty()
    {
        rows.Empty();
        cols.Empty();
    }
    void Insert(const int& row, const int& col)
    {
        rows.Insert(row);
        cols.Insert(col);
    }
    void InsertToHead(const int& row, const int& col)
    {
        rows.InsertToHead(row);
        cols.InsertToHead(col);
    }
    bool GetFirst(int& row, int& col)
    {
        rows.GetFirst(row);
        return cols.GetFirst(col);
    }
    bool GetNext(int& row, int& col)
    {
        rows.GetNext(row);
        return cols.GetNext(col);
    }
    bool GetLast(int& row, int& col)
    {
        rows.GetLast(row);
        return cols.GetLast(col);
    }
    bool DeleteTheFirstPixel()
    {
        rows.DeleteTheFirst();
        return cols.DeleteTheFirst();
    }
    bool DeleteTheLastPixel()
    {
        rows.DeleteTheLast();
        return cols.DeleteTheLast();
    }
    int Num() const { return rows.Num(); }

    MCMC_PixelSet& operator=(const MCMC_PixelSet& o)
    {
        if (this != &o) {
            rows = o.rows;
            cols = o.cols;
        }
        return *this;
    }

private:
    LinkList<int> rows;
    LinkList<int> cols;
};

#endif
