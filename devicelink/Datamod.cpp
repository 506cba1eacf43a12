#include "devicelink/Datamod.h"

TVKTModule* VKTModule = nullptr;
QString ProgramFolder = QStringLiteral("/");
QString ExePath = QStringLiteral("/kestrom");
int RadioUnitSelect = 1;
bool RadioUnitFound = false;
bool PortListStale = false;

// ---- PortLease ----

PortLease::PortLease(TVKTModule& module)
{
    Acquire(module);
}

PortLease::~PortLease()
{
    Release();
}

PortLease::PortLease(PortLease&& other) noexcept : m_module(other.m_module)
{
    other.m_module = nullptr;
}

PortLease& PortLease::operator=(PortLease&& other) noexcept
{
    if (this != &other) {
        Release();
        m_module = other.m_module;
        other.m_module = nullptr;
    }
    return *this;
}

bool PortLease::Acquire(TVKTModule& module)
{
    if (m_module)
        return true;
    if (!module.AcquirePort())
        return false;
    m_module = &module;
    module.leaseObjectAdded();
    return true;
}

void PortLease::Release()
{
    TVKTModule* m = m_module;
    if (!m)
        return;
    m_module = nullptr;
    m->leaseObjectRemoved();
    m->ReleasePort();
}
