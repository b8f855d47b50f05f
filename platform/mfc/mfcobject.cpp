/*
 * Keeps the list of run-time class records and answers type questions about them. An AFX_CLASSINIT
 * object links its record in when constructed and unlinks it when destroyed. FromName walks that
 * list, and creation by name builds on FromName. List access holds one mutex, while IsDerivedFrom
 * follows m_pBaseClass and takes no lock.
 */
#include "mfc/mfcobject.h"

#include <cstring>
#include <mutex>

namespace {

// Classes register from static constructors of every library that defines
// some, and leave when that library is unloaded.
std::mutex& ClassListLock() {
    // Built on first use, so a static AFX_CLASSINIT in another source file can register before
    // this file's own statics are set up.
    static std::mutex lock;
    return lock;
}

CRuntimeClass*& ClassListHead() {
    static CRuntimeClass* head = nullptr;
    return head;
}

} // namespace

CRuntimeClass CObject::classCObject = {
    "CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr};

static AFX_CLASSINIT _init_CObject(&CObject::classCObject);

CRuntimeClass* CObject::GetThisClass() {
    return &CObject::classCObject;
}

CRuntimeClass* CObject::GetRuntimeClass() const {
    return &CObject::classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const {
    if (m_pfnCreateObject == nullptr)
        return nullptr;
    return m_pfnCreateObject();
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    if (pBaseClass == nullptr)
        return FALSE;
    for (const CRuntimeClass* pClass = this; pClass != nullptr; pClass = pClass->m_pBaseClass) {
        // Compares record addresses, not names; a class counts as derived from itself.
        if (pClass == pBaseClass)
            return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
    if (lpszClassName == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(ClassListLock());
    for (CRuntimeClass* pClass = ClassListHead(); pClass != nullptr;
         pClass = pClass->m_pNextClass) {
        if (std::strcmp(pClass->m_lpszClassName, lpszClassName) == 0)
            return pClass;
    }
    return nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
    CRuntimeClass* pClass = FromName(lpszClassName);
    // FromName has released the lock by now, so a creation function may itself look up classes
    // without deadlock.
    return pClass ? pClass->CreateObject() : nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) : m_pClass(pNewClass) {
    std::lock_guard<std::mutex> guard(ClassListLock());
    // New records go to the front, so of two classes with one name the later registered is found.
    m_pClass->m_pNextClass = ClassListHead();
    ClassListHead() = m_pClass;
}

AFX_CLASSINIT::~AFX_CLASSINIT() {
    std::lock_guard<std::mutex> guard(ClassListLock());
    // link addresses the pointer that leads to a record, so unlinking the head needs no special
    // case.
    for (CRuntimeClass** link = &ClassListHead(); *link != nullptr; link = &(*link)->m_pNextClass) {
        if (*link != m_pClass)
            continue;
        *link = m_pClass->m_pNextClass;
        break;
    }
}
