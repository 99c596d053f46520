#pragma once

#include "settings/registrystore.h"

namespace lumora::test {

// A store whose saves fail from the given one on (counting from 1).
class FailingStore : public RegistryStore
{
public:
    FailingStore(const QString &file, int failFrom)
        : RegistryStore(file, {})
        , m_failFrom(failFrom)
    {
    }

protected:
    bool replaceFile(const QString &path, const QByteArray &content) override
    {
        return ++m_saves < m_failFrom && RegistryStore::replaceFile(path, content);
    }

private:
    int m_failFrom;
    int m_saves = 0;
};

} // namespace lumora::test
