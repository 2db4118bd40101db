#pragma once

#include <QDate>
#include <QMap>

// Commits per calendar day of the user; days without commits have no entry.
using DayCounts = QMap<QDate, qint64>;
